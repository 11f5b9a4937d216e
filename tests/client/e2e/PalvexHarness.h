// The fixture of every test that drives the real Palvex.exe: a copy of the
// program beside the stand-in mpr.dll in the test folder, its window and
// controls, its message boxes, and the registry places it works on.
#pragma once

#include <string>
#include <vector>

#include "../../../client/ControlIds.h"
#include "E2eHarness.h"

namespace e2e {

// The messages of the client, in Windows-1252.
namespace text {
constexpr const char* Title = "Brevalis Connexion";
constexpr const char* EnterUserName = "Entrez votre identifiant !!";
constexpr const char* EnterPassword = "Entrez votre mot de passe !!";
constexpr const char* ConnectionFailed =
    "Une erreur s'est produite \xE0 la connexion\nVeuillez recommencer.";
// The third line of a refused connection: the cause.
constexpr const char* WrongCredentials = "Identifiant ou mot de passe incorrect.";
constexpr const char* AccountLocked = "Ce compte est verrouill\xE9 ou d\xE9sactiv\xE9.";
constexpr const char* ServerOutOfReach =
    "Le serveur ou le partage est inaccessible pour le moment.";
constexpr const char* DriveLetterInUse = "La lettre de lecteur est d\xE9j\xE0 utilis\xE9"
                                         "e sur ce poste.";
constexpr const char* CapsLockNotice = "Attention : Verr. Maj est activ\xE9";
inline std::string ConnectionFailedBecause(const std::string& cause) {
    return std::string(ConnectionFailed) + "\n" + cause;
}
constexpr const char* InstallationDone = "Installation termin\xE9"
                                         "e\nLa session va \xEAtre red\xE9marr\xE9"
                                         "e.";
constexpr const char* DeactivationDone = "D\xE9sactivation termin\xE9"
                                         "e.";
constexpr const char* Disconnected = "Vous n'\xE8tes plus connect\xE9"
                                     "(e) au serveur.\n"
                                     "Relancez le programme pour une nouvelle connexion.";
} // namespace text

// Registry places, relative to their root.
namespace reg {
constexpr const char* Run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* ShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* UserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* Policies = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
} // namespace reg

// The screen of the test display and where the panels must sit on it.
constexpr int ScreenWidth = 1024, ScreenHeight = 768;
constexpr int PanelWidth = 497, PanelHeight = 225;
constexpr int PanelLeft = (ScreenWidth - PanelWidth) / 2,
              PanelTop = (ScreenHeight - PanelHeight) / 2;

class PalvexTest : public E2eTest {
  protected:
    void SetUp() override;

    // Starts the copy of Palvex in the test folder (or `workDir`) with the
    // stand-in server; `refuse` and `connected` as for BREVALIS_MPR_REFUSE
    // and BREVALIS_MPR_CONNECTED.
    windriver::Process& StartPalvex(const std::vector<std::string>& args = {},
                                    const std::string& refuse = "", const std::string& workDir = "",
                                    const std::string& connected = "");
    // Waits for the full-screen form; the driver then works on it.
    HWND WaitForForm();
    // Whether the form is the foreground window with the focus of its
    // thread on it or one of its controls.
    bool FormHasTheKeyboard() const;
    HWND Control(int id) const;

    // Waits for a message box of Palvex, checks its caption and returns its
    // text; the box stays open until CloseMessage.
    std::string NextMessage(DWORD timeoutMs = windriver::kDefaultTimeoutMs);
    void CloseMessage();
    bool HasMessageBox() const;

    // Takes over, for the fixture's waiting and clean-up, a client that
    // another program (a batch file) started.
    void Adopt(DWORD processId);
    // Waits for a client that another program started to show its form,
    // and adopts it; false when none came.
    bool AdoptStartedClient(DWORD timeoutMs);
    // Ends every client of the prefix: one that a batch file started and
    // that a failed step never handed to the fixture.
    static void EndEveryClient();

    // Whether Palvex ends within the time-out.
    bool Ends(DWORD timeoutMs = windriver::kDefaultTimeoutMs) const;

    void ClickControl(int id);
    void TypeInto(int id, const std::string& text);

    std::string PalvexPath() const { return windriver::JoinPath(folder_, "Palvex.exe"); }
    std::string CleTxt(const std::string& folder = "") const {
        return windriver::JoinPath(folder.empty() ? folder_ : folder, "cle.txt");
    }

    // Whether StartPalvex first puts Wine's tray on screen, as a desktop
    // session has its taskbar there (see ShowWinesTray).
    bool showWinesTray_ = true;
    // When not empty, the stand-in server holds each connection call (see
    // BREVALIS_MPR_HOLD) on the events of that name.
    std::string mprHold_;
    windriver::Process* palvex_ = nullptr;
    HWND form_ = nullptr;
    HWND box_ = nullptr;
};

// The documents folder as the two shell keys name it.
struct DocumentsFolder {
    std::optional<std::string> shellFolders;     // Shell Folders "Personal"
    std::optional<std::string> userShellFolders; // User Shell Folders "personal"
    bool operator==(const DocumentsFolder& o) const {
        return shellFolders == o.shellFolders && userShellFolders == o.userShellFolders;
    }
};
DocumentsFolder ReadDocumentsFolder();
void WriteDocumentsFolder(const std::string& path);
void PrintTo(const DocumentsFolder& folder, std::ostream* out);

} // namespace e2e
