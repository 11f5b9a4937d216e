/*
 * Decides whether the folders leading to the installation folder are acceptable, and creates and
 * protects that folder. CheckInstallFolder walks the path from the drive's root down, gathers what
 * Windows reports about each folder, leaves the verdicts to the rules in FolderRules.h and turns a
 * refusal into an exception. MakeProtectedInstallFolder runs that check, creates what is missing,
 * runs it again and only then sets the rights. The list of administrators is built at most once
 * per check, from the run's own account and the local group.
 */
#include "FolderSecurity.h"

#include "Deployment.h"
#include "FolderRules.h"
#include "SetupLog.h"
#include "UniqueFile.h"

#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

#include <vector>

namespace {

// Protected: nothing is inherited from the parent, which a pupil may have
// been able to change.
const char AdministratorsOnlySddl[] = "D:P(A;;FA;;;BA)(A;;FA;;;SY)";
// OICI passes each entry on to the files and subfolders, so what is later created inside gets
// these rights by inheritance.
const char InstallFolderSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

const char NothingChanged[] = "\nRien n'a \xE9t\xE9 modifi\xE9 sur ce poste.";

// Gives "" for a null SID or one that cannot be converted. The text is copied because the system
// allocated it and it must go back through LocalFree.
std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text)) return std::string();
    std::string result = text;
    LocalFree(text);
    return result;
}

// ---- Who administers the machine -----------------------------------------------

// The account this run belongs to, when it is an administrator of the
// machine: under an elevated account's own name, files it makes are its own.
void AddOwnAccount(std::vector<std::string>& administrators) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID group = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &group))
        return;
    BOOL member = FALSE;
    // A null token means the caller's own. An administrator's run that is not elevated holds the
    // group for denial only, so member stays FALSE and no account is added.
    const bool known = CheckTokenMembership(nullptr, group, &member) != 0;
    FreeSid(group);
    UniqueHandle token;
    if (!known || !member || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return;
    // A SID takes at most 68 bytes and the structure before it 16 on 64-bit Windows, so 256 bytes
    // hold the answer without asking for its size first.
    std::vector<char> buffer(256);
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenUser, buffer.data(), DWORD(buffer.size()), &size))
        administrators.push_back(SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid));
}

using NetLocalGroupGetMembersFunction = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*,
                                                                DWORD, LPDWORD, LPDWORD,
                                                                PDWORD_PTR);
using NetApiBufferFreeFunction = NET_API_STATUS(WINAPI*)(LPVOID);

// The members of the local Administrators group, asked of netapi32 by the
// group's own name in this Windows' language. netapi32 is loaded from the
// system folder by its full path, and only here.
void AddGroupMembers(std::vector<std::string>& administrators) {
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    PSID group = nullptr;
    if (!ConvertStringSidToSidA(AdministratorsSid, &group)) return;
    const bool named =
        LookupAccountSidW(nullptr, group, name, &nameLength, domain, &domainLength, &use) != 0;
    LocalFree(group);
    char system[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    // Every early return here leaves the list without the group's members; folders owned by a
    // member's personal account are then judged without them.
    if (!named || length == 0 || length >= MAX_PATH) return;
    // Its own imports are looked for in the system folder too.
    const HMODULE netapi = LoadLibraryExA((std::string(system, length) + "\\netapi32.dll").c_str(),
                                          nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!netapi) return;
    const auto getMembers = reinterpret_cast<NetLocalGroupGetMembersFunction>(
        reinterpret_cast<void*>(GetProcAddress(netapi, "NetLocalGroupGetMembers")));
    const auto freeBuffer = reinterpret_cast<NetApiBufferFreeFunction>(
        reinterpret_cast<void*>(GetProcAddress(netapi, "NetApiBufferFree")));
    LPBYTE buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    // Level 0 asks for the SIDs alone, and MAX_PREFERRED_LENGTH for the whole list in one call. A
    // group nested in Administrators appears as itself, not as the accounts it holds.
    if (getMembers && freeBuffer &&
        getMembers(nullptr, name, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr) ==
            NERR_Success) {
        const auto* members = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_0*>(buffer);
        for (DWORD i = 0; i < read; ++i)
            administrators.push_back(SidText(members[i].lgrmi0_sid));
    }
    // The buffer goes before the library, because freeBuffer points into netapi32 and cannot be
    // called once that is unloaded.
    if (buffer && freeBuffer) freeBuffer(buffer);
    FreeLibrary(netapi);
}

// Both sources are needed: an account that administers through a nested group is not listed by
// name among the group's members, but its own token shows it.
std::vector<std::string> MachineAdministrators() {
    std::vector<std::string> administrators;
    AddOwnAccount(administrators);
    AddGroupMembers(administrators);
    return administrators;
}

// ---- What stands on the path ----------------------------------------------------

FolderKind KindOfFolder(const std::string& folder, DWORD attributes) {
    DWORD tag = 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAA found{};
        const HANDLE search = FindFirstFileA(folder.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // For a reparse point, the search data carries the tag in dwReserved0; the tag stays 0
            // when the search fails.
            tag = found.dwReserved0;
            FindClose(search);
        }
    }
    char volume[MAX_PATH + 1] = {};
    // The call requires a trailing backslash, so "C:\data" is asked as "C:\data\". Only its
    // success matters; the volume's name is not used.
    const bool mountsVolume =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        GetVolumeNameForVolumeMountPointA((folder + "\\").c_str(), volume, sizeof volume);
    return ClassifyFolder(attributes, tag, mountsVolume);
}

// The owner's SID as text, "" when it cannot be read.
std::string OwnerOf(const std::string& folder) {
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only reports the size needed.
    GetFileSecurityA(folder.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size == 0) return std::string();
    std::vector<char> descriptor(size);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetFileSecurityA(folder.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), size,
                          &size) ||
        !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted))
        return std::string();
    // owner points into descriptor, so it has to become text before the buffer is released.
    return SidText(owner);
}

// Never returns, which CheckInstallFolder relies on: the steps after a refusal assume the refused
// condition is absent.
[[noreturn]] void Refuse(const std::string& folder, const std::string& reason, FolderUse use) {
    throw StoppedBeforeChanges(FolderRefusalText(folder, reason, use) + NothingChanged);
}

// The first three characters name the root: "C:\program files\Palvex\" gives "C:\". A failed query
// counts as a drive without rights.
bool DriveKeepsRights(const std::string& folder) {
    DWORD flags = 0;
    return GetVolumeInformationA(folder.substr(0, 3).c_str(), nullptr, 0, nullptr, nullptr, &flags,
                                 nullptr, 0) &&
           KeepsAccessRights(flags);
}

} // namespace

// On failure Descriptor_ is null, which makes Attributes() null too. On success the descriptor
// belongs to this object, so pointers taken from it end with it.
SecurityFromText::SecurityFromText(const char* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &Descriptor_,
                                                              nullptr))
        Descriptor_ = nullptr;
    Attributes_.nLength = sizeof Attributes_;
    Attributes_.lpSecurityDescriptor = Descriptor_;
    Attributes_.bInheritHandle = FALSE;
}

SecurityFromText::~SecurityFromText() {
    if (Descriptor_) LocalFree(Descriptor_);
}

AdministratorsOnly::AdministratorsOnly() : SecurityFromText(AdministratorsOnlySddl) {}

void CheckInstallFolder(const std::string& installFolder, FolderUse use) {
    // A drive without access rights has no owners to ask about.
    const bool keepsRights = DriveKeepsRights(installFolder);
    std::vector<std::string> administrators;
    bool askedForAdministrators = false;
    for (const std::string& folder : FoldersBelowRoot(installFolder)) {
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return; // nothing stands below a missing folder
        // The link test comes before the file test, so a symbolic link to a file is reported as a
        // link.
        if (KindOfFolder(folder, attributes) == FolderKind::Link)
            Refuse(folder, "est une jonction ou un lien symbolique", use);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) Refuse(folder, "est un fichier", use);
        // Links and files are refused even on a drive without rights; only the owner check is
        // skipped.
        if (!keepsRights) continue;
        // A folder whose rights refuse administrators even its owner's name
        // is no folder of theirs.
        const std::string owner = OwnerOf(folder);
        // An unreadable owner must stop here, since SidText can also have put "" in the list of
        // administrators.
        if (owner.empty()) Refuse(folder, "a un propri\xE9taire qui ne peut pas \xEAtre lu", use);
        if (!askedForAdministrators) {
            administrators = MachineAdministrators();
            askedForAdministrators = true;
        }
        if (!IsTrustedOwner(owner, administrators))
            Refuse(folder,
                   "appartient \xE0 un compte qui n'administre pas ce poste (" + owner + ")", use);
    }
}

std::string MakeProtectedInstallFolder(const std::string& installFolder) {
    // Checked before anything is created, so that no folder is made through a link.
    CheckInstallFolder(installFolder);
    SecurityFromText security(InstallFolderSddl);
    const bool keepsRights = DriveKeepsRights(installFolder);
    // Outermost first, because CreateDirectoryA makes a single level and needs the parent to
    // exist. Folders already there keep their rights in this loop.
    for (const std::string& folder : FoldersBelowRoot(installFolder))
        if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryA(folder.c_str(), keepsRights ? security.Attributes() : nullptr);
    // A folder that someone else made since the first check makes CreateDirectoryA fail and is
    // judged here like any existing one.
    CheckInstallFolder(installFolder);
    // Drops the trailing backslash, which installFolder must have: "C:\Palvex\" becomes
    // "C:\Palvex".
    const std::string folder = installFolder.substr(0, installFolder.size() - 1);
    if (!keepsRights)
        return "Le dossier " + folder +
               " ne peut pas \xEAtre prot\xE9g\xE9 : son lecteur ne g\xE8re pas les droits "
               "d'acc\xE8s";
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // Stays the reported error when the descriptor could not be built or holds no DACL.
    DWORD status = ERROR_INVALID_SECURITY_DESCR;
    if (security.Descriptor() &&
        GetSecurityDescriptorDacl(security.Descriptor(), &present, &dacl, &defaulted) && present) {
        std::string path = folder;
        // The protected flag cuts inheritance from the parent, and the call passes the inheritable
        // entries on to what the folder already holds. Owner and group are left as they are.
        status =
            SetNamedSecurityInfoA(&path[0], SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr);
    }
    return status == ERROR_SUCCESS ? std::string()
                                   : "Droits du dossier " + folder +
                                         " non d\xE9"
                                         "finis (" +
                                         ErrorText(status) + ")";
}
