#include "FolderRules.h"

namespace {

const unsigned long ReparsePointAttribute = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT
const unsigned long FolderAttributeBit = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
const unsigned long MountPointTag = 0xA0000003;      // IO_REPARSE_TAG_MOUNT_POINT
const unsigned long NameSurrogateBit = 0x20000000;   // the tag stands for another name
const unsigned long PersistentAclsFlag = 0x00000008; // FILE_PERSISTENT_ACLS

} // namespace

// A junction and a volume mount point carry the same tag; only the volume
// name that Windows finds there tells them apart. Every tag that stands for
// another name (IsReparseTagNameSurrogate) leads elsewhere.
FolderKind ClassifyFolder(unsigned long attributes, unsigned long reparseTag, bool mountsVolume) {
    if ((attributes & ReparsePointAttribute) == 0) return FolderKind::Plain;
    if (reparseTag == MountPointTag && mountsVolume && (attributes & FolderAttributeBit))
        return FolderKind::VolumeMountPoint;
    return (reparseTag & NameSurrogateBit) ? FolderKind::Link : FolderKind::Plain;
}

std::vector<std::string> FoldersBelowRoot(const std::string& folderPath) {
    std::vector<std::string> folders;
    // "X:\" is the root; each later '\' ends one folder.
    const std::size_t start = folderPath.size() > 2 && folderPath[1] == ':' ? 3 : 0;
    for (std::size_t at = start; at <= folderPath.size(); ++at) {
        if (at < folderPath.size() && folderPath[at] != '\\') continue;
        if (at > start && folderPath[at - 1] != '\\') folders.push_back(folderPath.substr(0, at));
    }
    return folders;
}

bool IsTrustedOwner(const std::string& ownerSid, const std::vector<std::string>& administrators) {
    if (ownerSid == AdministratorsSid || ownerSid == SystemSid || ownerSid == TrustedInstallerSid)
        return true;
    for (const std::string& administrator : administrators)
        if (administrator == ownerSid) return true;
    return false;
}

std::string FolderRefusalText(const std::string& folder, const std::string& reason, FolderUse use) {
    const char* run = use == FolderUse::Removal ? "la d\xE9sinstallation" : "l'installation";
    return "Le dossier " + folder + " " + reason + " : " + run + " ne peut pas s'y faire.";
}

bool KeepsAccessRights(unsigned long volumeFlags) {
    return (volumeFlags & PersistentAclsFlag) != 0;
}
