// The installation folder's safety: nothing on its path that a pupil could
// have made first (a link, a folder of their own), and rights that let only
// administrators and SYSTEM change what is in it; and the security
// descriptors of what Setup creates where others could reach it. The
// decisions themselves are in FolderRules.h.
#pragma once

#include "FolderRules.h"

#include <windows.h>

#include <string>

// A security descriptor built from its SDDL text, with the attributes that
// hand it to CreateFileA and CreateDirectoryA.
class SecurityFromText {
  public:
    explicit SecurityFromText(const char* sddl);
    ~SecurityFromText();
    SecurityFromText(const SecurityFromText&) = delete;
    SecurityFromText& operator=(const SecurityFromText&) = delete;

    // Null when the text could not be turned into a descriptor: what is
    // created then gets the default security.
    SECURITY_ATTRIBUTES* Attributes() { return Descriptor_ ? &Attributes_ : nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() const { return Descriptor_; }

  private:
    PSECURITY_DESCRIPTOR Descriptor_ = nullptr;
    SECURITY_ATTRIBUTES Attributes_{};
};

// A file that administrators and SYSTEM alone may open: a protected DACL,
// so nothing is inherited from the folder it lies in.
class AdministratorsOnly : public SecurityFromText {
  public:
    AdministratorsOnly();
};

// Stops the run (StoppedBeforeChanges, naming the folder and the reason)
// when a folder of installFolder's path below the drive's root is a
// junction or a symbolic link, or exists with an owner that is neither
// Administrators, SYSTEM, TrustedInstaller nor a member of the local
// Administrators group. Changes nothing. use says which run the refusal
// stops (FolderRefusalText).
void CheckInstallFolder(const std::string& installFolder, FolderUse use = FolderUse::Installation);

// Makes the missing folders of installFolder's path with the installation
// folder's protected security (Administrators and SYSTEM full control,
// Users read and execute, inherited by what they hold), sets that security
// on installFolder again (a former installation's files take it too), and
// checks the path again. Answers the log's line when the drive keeps no
// access rights (FAT32) or the rights could not be set, "" otherwise.
// Throws StoppedBeforeChanges as CheckInstallFolder.
std::string MakeProtectedInstallFolder(const std::string& installFolder);
