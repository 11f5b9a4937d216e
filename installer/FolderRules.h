// Setup's decisions about the folders and the drive it installs on, as pure
// functions of what Windows reports, portable so that they are tested
// natively: what stands on the installation folder's path, who may own it,
// and whether the drive keeps access rights at all.
#pragma once

#include <string>
#include <vector>

// ---- Links on the path ------------------------------------------------------
// A junction or a symbolic link on the path would send the installation
// wherever its maker points it. A volume mounted on a folder is the drive's
// own arrangement (a second disk for the programs) and is allowed.

enum class FolderKind {
    Plain,            // an ordinary folder, or a reparse point that is no link (a
                      // file kept by a storage service)
    VolumeMountPoint, // a volume mounted on the folder
    Link,             // a junction or a symbolic link
};

// attributes: the Windows attribute bits; reparseTag: the folder's reparse
// tag (read only when FILE_ATTRIBUTE_REPARSE_POINT is set); mountsVolume:
// whether Windows names a volume mounted there.
FolderKind ClassifyFolder(unsigned long attributes, unsigned long reparseTag, bool mountsVolume);

// The folders of the path that lie below the drive's root, outermost first:
// "C:\program files\Palvex\" gives "C:\program files" and
// "C:\program files\Palvex".
std::vector<std::string> FoldersBelowRoot(const std::string& folderPath);

// ---- Owners -----------------------------------------------------------------
// The owner of a folder may change its rights whatever they say: only the
// system's own accounts and the machine's administrators may own the
// installation folder and the folders above it.

const char AdministratorsSid[] = "S-1-5-32-544";
const char SystemSid[] = "S-1-5-18";
const char TrustedInstallerSid[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// ownerSid and administrators (the members of the local Administrators
// group) in their string form ("S-1-5-...").
bool IsTrustedOwner(const std::string& ownerSid, const std::vector<std::string>& administrators);

// ---- Refusals ---------------------------------------------------------------
// The installation and the uninstall check the same folders the same way
// before they change anything; the refusal says which of the two stops.

enum class FolderUse {
    Installation, // Setup installs into the folder
    Removal,      // the uninstall removes the folder and what it holds
};

// "Le dossier FOLDER REASON : l'installation ne peut pas s'y faire." (for a
// removal: "la d\xE9sinstallation"), in Windows-1252.
std::string FolderRefusalText(const std::string& folder, const std::string& reason, FolderUse use);

// ---- The drive --------------------------------------------------------------

// True when the file system keeps access rights (FILE_PERSISTENT_ACLS among
// the volume's flags): NTFS does, FAT32 does not.
bool KeepsAccessRights(unsigned long volumeFlags);
