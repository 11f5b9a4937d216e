// Setup's decisions about the installation folder's path, its owners and
// its drive, as tables of what Windows reports. Under Wine every program
// runs as one administrator account, there are no junctions or volume
// mount points to make, and every drive keeps access rights: these cases
// are shown here only.
#include "FolderRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const unsigned long Folder = 0x10;
const unsigned long ReparsePoint = 0x400;
const unsigned long MountPointTag = 0xA0000003;
const unsigned long SymbolicLinkTag = 0xA000000C;
const unsigned long DeduplicatedTag = 0x80000013; // a file kept by a storage service
const unsigned long CloudTag = 0x9000001A;

TEST(FolderRulesTest, JunctionsAndLinksLeadElsewhereAVolumeMountedThereDoesNot) {
    struct Case {
        const char* what;
        unsigned long attributes;
        unsigned long tag;
        bool mountsVolume;
        FolderKind kind;
    };
    const Case cases[] = {
        {"plain folder", Folder, 0, false, FolderKind::Plain},
        {"plain folder, stale tag ignored", Folder, MountPointTag, false, FolderKind::Plain},
        {"junction", Folder | ReparsePoint, MountPointTag, false, FolderKind::Link},
        {"volume mount point", Folder | ReparsePoint, MountPointTag, true,
         FolderKind::VolumeMountPoint},
        {"symbolic link to a folder", Folder | ReparsePoint, SymbolicLinkTag, false,
         FolderKind::Link},
        {"symbolic link, a volume named there all the same", Folder | ReparsePoint, SymbolicLinkTag,
         true, FolderKind::Link},
        {"symbolic link to a file", ReparsePoint, SymbolicLinkTag, false, FolderKind::Link},
        {"mount-point tag on a file", ReparsePoint, MountPointTag, true, FolderKind::Link},
        {"deduplicated, no other name", Folder | ReparsePoint, DeduplicatedTag, false,
         FolderKind::Plain},
        {"cloud placeholder", Folder | ReparsePoint, CloudTag, false, FolderKind::Plain},
        {"unknown tag standing for another name", Folder | ReparsePoint, 0x20000099, false,
         FolderKind::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassifyFolder(c.attributes, c.tag, c.mountsVolume), c.kind);
    }
}

TEST(FolderRulesTest, FoldersBelowTheRootOutermostFirst) {
    struct Case {
        std::string path;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"C:\\program files\\Palvex\\", {"C:\\program files", "C:\\program files\\Palvex"}},
        {"D:\\program files\\Palvex", {"D:\\program files", "D:\\program files\\Palvex"}},
        {"C:\\a\\\\b\\", {"C:\\a", "C:\\a\\\\b"}},
        {"C:\\", {}},
        {"C:\\Palvex\\", {"C:\\Palvex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FoldersBelowRoot(c.path), c.folders);
    }
}

TEST(FolderRulesTest, OnlyTheSystemAndTheMachinesAdministratorsMayOwnTheFolder) {
    const std::vector<std::string> administrators = {"S-1-5-21-1-2-3-500", "S-1-5-21-1-2-3-1001"};
    struct Case {
        const char* owner;
        bool trusted;
    };
    const Case cases[] = {
        {"S-1-5-32-544", true}, // Administrators
        {"S-1-5-18", true},     // SYSTEM
        {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
         true},                         // TrustedInstaller
        {"S-1-5-21-1-2-3-500", true},   // the built-in administrator, a member
        {"S-1-5-21-1-2-3-1001", true},  // another member of the group
        {"S-1-5-21-1-2-3-1002", false}, // a pupil
        {"S-1-5-32-545", false},        // Users
        {"S-1-1-0", false},             // Everyone
        {"S-1-3-0", false},             // Creator Owner
        {"S-1-5-21-1-2-3-50", false},   // a prefix of a member is not the member
        {"", false},                    // unreadable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        EXPECT_EQ(IsTrustedOwner(c.owner, administrators), c.trusted);
    }
    EXPECT_FALSE(IsTrustedOwner("S-1-5-21-1-2-3-500", {})) << "a member only while in the group";
}

TEST(FolderRulesTest, OnlyADriveWithPersistentAclsKeepsRights) {
    struct Case {
        const char* what;
        unsigned long flags;
        bool keeps;
    };
    const Case cases[] = {
        {"NTFS", 0x000700FF, true}, // case, ACLs, compression, quotas, streams ...
        {"FAT32", 0x00000206, false},
        {"ACLs alone", 0x00000008, true},
        {"nothing", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeepsAccessRights(c.flags), c.keeps);
    }
}

// The uninstall refuses the folder it would remove for the reasons the
// installation refuses it (a link on the path, a foreign owner), and says
// which of the two stops.
TEST(FolderRulesTest, TheRefusalNamesTheFolderTheReasonAndTheRunItStops) {
    struct Case {
        FolderUse use;
        const char* folder;
        const char* reason;
        const char* text;
    };
    const Case cases[] = {
        {FolderUse::Installation, "C:\\program files\\Palvex",
         "est une jonction ou un lien symbolique",
         "Le dossier C:\\program files\\Palvex est une jonction ou un lien symbolique : "
         "l'installation ne peut pas s'y faire."},
        {FolderUse::Removal, "C:\\program files\\Palvex", "est une jonction ou un lien symbolique",
         "Le dossier C:\\program files\\Palvex est une jonction ou un lien symbolique : "
         "la d\xE9sinstallation ne peut pas s'y faire."},
        {FolderUse::Removal, "C:\\program files",
         "appartient \xE0 un compte qui n'administre pas ce poste (S-1-5-21-1-2-3-1002)",
         "Le dossier C:\\program files appartient \xE0 un compte qui n'administre pas ce poste "
         "(S-1-5-21-1-2-3-1002) : la d\xE9sinstallation ne peut pas s'y faire."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FolderRefusalText(c.folder, c.reason, c.use), c.text);
    }
}

} // namespace
