// The activation that needs no visit: Setup registers the installed client
// to start at every logon of every account, as the installation panel's
// "INSTALLER" does (RunRegistration.h), without starting the client or
// active.bat. The documents folder stays as it is: redirecting it is one
// account's choice, made on the panel.
#pragma once

#include "SetupLog.h"

#include <string>

// Writes the Run value for installFolder's Palvex.exe and logs it ("Poste
// activé : "); answers 1, with a log line, when the client is not installed
// or the value cannot be written.
int ActivateWorkstation(const std::string& installFolder, SetupLog& log);
