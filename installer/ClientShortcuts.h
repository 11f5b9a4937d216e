// The installation's four shortcuts: the client on the desktop, and the
// client, its activation and its deactivation under "Programmes\Palvex" in
// the Start Menu. Made by the installation and removed by the uninstall,
// from one table.
#pragma once

#include "SetupLog.h"

#include <string>

// Makes the four shortcuts; answers how many could not be saved.
int MakeClientShortcuts(const std::string& installFolder, SetupLog& log);

// Deletes those of the four that exist, then the Start Menu's
// "Programmes\Palvex" folder when it is left empty; answers how many could
// not be deleted.
int RemoveClientShortcuts(SetupLog& log);
