// The installation's four shortcuts: the client on the desktop, and the
// client, its activation and its deactivation under "Programmes\Palvex" in
// the Start Menu; the current account's folders, or with the activation
// those of every account. Made and removed from one table; every shortcut a
// run makes is recorded in the uninstall entry (UninstallEntry.h), so that
// the uninstall removes those of every account that installed.
#pragma once

#include "SetupLog.h"

#include <string>

// Makes the four shortcuts, in the folders of every account when
// forEveryAccount, and records them. With forEveryAccount the shortcuts
// recorded earlier elsewhere (an account's own, from an installation without
// the activation) go, as RemoveClientShortcuts removes them. Answers how
// many could not be saved, removed or recorded.
int MakeClientShortcuts(const std::string& installFolder, bool forEveryAccount, SetupLog& log);

// Deletes the recorded shortcuts and those of the four that lie in the
// current account's folders, each only when it leads into installFolder
// (another is kept and the log says so), then each Start Menu
// "Programmes\Palvex" folder that is left empty; answers how many could not
// be deleted.
int RemoveClientShortcuts(const std::string& installFolder, SetupLog& log);
