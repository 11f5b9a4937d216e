// The removal of an installation ("Setup.exe uninstall"): it deactivates the
// client as its deactivation batch file does, though the registration at
// logon only when it names this installation's client, removes the
// shortcuts that runs of Setup recorded and the current account's, the
// installed files, the entry in "Add or Remove Programs" and the
// installation folder. Files that the installation did not put there stay,
// and so does the folder that holds them; the log names them.
//
// Which files are the installation's: the entries of the archive that this
// very program carries (the installed Setup.exe is a copy of the one that
// installed), the client's saved documents path cle.txt, Setup.exe itself,
// and the copies that earlier runs set aside. A file in use (the running
// Setup.exe, a client still up) is renamed aside in the installation folder
// and that name goes at the next restart; an installed name is never marked
// for deletion, so that a new installation before the restart keeps its
// files. cle.txt, the only record of the account's former "Mes Documents",
// goes only when this run gave that path back; otherwise it stays, and with
// it the folder.
#pragma once

#include "SetupLog.h"

#include <string>

// Answers the number of steps that failed (0: everything removed, or kept
// on purpose). Throws InOutError when the archive that lists the installed
// names cannot be written to the temporary folder: that is learnt first, so
// nothing has been changed then. When the folder goes, the log moves to the
// Windows folder.
int Uninstall(const std::string& installFolder, SetupLog& log);

// Where the log of an uninstall goes once the installation folder is gone.
std::string RemovedInstallationLogPath();
