// Unattended deployment: the settings files an administrator gives beside
// Setup.exe (on a share, say), installed instead of the archive's copies and
// of a workstation's own, and one run of Setup at a time on the machine, so
// that a startup script and a logon script that both start "Setup.exe auto"
// install one after the other instead of colliding on the temporary archive.
// The rules of the files themselves are in SetupRules.h.
#pragma once

#include "SetupLog.h"
#include "TextError.h"
#include "UniqueFile.h"

#include <windows.h>

#include <string>
#include <vector>

// A run stopped before it changed anything; what() is the error box's text.
// Its log goes to the Windows folder, as no installation may exist.
class StoppedBeforeChanges : public TextError {
  public:
    using TextError::TextError;
};

// ---- Settings given beside Setup.exe ------------------------------------------

struct GivenSetting {
    std::string Name;   // adresse_serveur.txt or disques.txt
    std::string Source; // the full path of the file beside Setup.exe
    std::string Bytes;  // what is installed: the file less its byte-order mark
};
using GivenSettings = std::vector<GivenSetting>;

// The settings files in the folder of this very executable, read and checked
// once: what is installed is what was checked. The installation folder never
// counts (its Setup.exe is the uninstall copy, beside the workstation's own
// files). Throws StoppedBeforeChanges naming the file and its rule when one
// fails its check or cannot be read.
GivenSettings ReadGivenSettings(const std::string& installFolder, char windowsDrive);

// The given file installed under the path's file name, or null.
const GivenSetting* FindGivenSetting(const GivenSettings& given, const std::string& path);

// Puts each given file into installFolder, written beside the former one and
// renamed over it; logs each. Answers the number that could not be put in
// place (the former file stays).
int InstallGivenSettings(const GivenSettings& given, const std::string& installFolder,
                         SetupLog& log);

// ---- One run at a time ----------------------------------------------------------
// A lock file in the Windows folder, which limited accounts cannot create:
// the run that holds it open, with no sharing and deleted on close, has the
// turn; the system deletes it when that run ends, however it ends. A named
// object would not do: any account can make one first and hold it.

class SetupTurn {
  public:
    SetupTurn() = default;
    SetupTurn(const SetupTurn&) = delete;
    SetupTurn& operator=(const SetupTurn&) = delete;

    // Waits, at most WaitLimitMs, until no other run holds the turn, and
    // takes it until this object goes. Answers the log's line for what
    // happened ("" when no other run held it): a wait, or a lock file that
    // could not be made or waited on, after which the run goes on without
    // it, as it did before there was one. A wait that runs out throws
    // StoppedBeforeChanges.
    std::string Take();

    static const DWORD WaitLimitMs = 5 * 60 * 1000;

  private:
    UniqueFile Lock_;
};

// The lock file's full path.
std::string TurnLockPath();
